/*
 * Turns byte counts, speeds and times into short text for people to read, each function on its own
 * and without shared state.
 */
#include "driver/figures.h"

#include <cstdio>
#include <iterator>

namespace wordgrist {

std::string Size(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // 1536 bytes become 1.5 KiB; the second test keeps unit inside kUnits.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string Rate(uint64_t bytes, double seconds) {
  // Too short a time gives no rate, which also keeps zero out of the division.
  if (seconds < 1e-3) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB/s", static_cast<double>(bytes) / seconds / 1048576);
  return text;
}

std::string Duration(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
  }
  // Rounded before it is split, so 119.6 gives 2:00 and not 1:60.
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  }
  return text;
}

}  // namespace wordgrist
