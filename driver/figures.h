// Figures as the progress line and --stats show them to a person.
//
//   Size(1536)          // "1.5 KiB"       binary units, one decimal from KiB on
//   Rate(3 << 20, 2.0)  // "1.5 MiB/s"     bytes over seconds
//   Duration(75.2)      // "1:15"          "4.2 s" below a minute, H:MM:SS from an hour
#ifndef WORDGRIST_DRIVER_FIGURES_H_
#define WORDGRIST_DRIVER_FIGURES_H_

#include <cstdint>
#include <string>

namespace wordgrist {

std::string Size(uint64_t bytes);
std::string Rate(uint64_t bytes, double seconds);  // "" when seconds is about 0
std::string Duration(double seconds);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_FIGURES_H_
