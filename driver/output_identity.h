// OutputIdentity: which output a path would write, for telling whether two outputs of
// one group of files converted at once are the same file under different paths.
//
//   const OutputIdentity place = OutputIdentityOf("out/sub/name");
//   if (place.link) { /* converted apart from any group */ }
//   groupPlaces.insert(place.key);
//
// Two paths name one output when they lead through the same folder to the same name,
// whatever links or "." components lie on the way, even where the file or some of its
// folders do not exist yet (--keep-paths makes them). A path is therefore known by the
// deepest of its folders that exists, by device and inode with links followed, and the
// rest of the path below it. A final component that is a symbolic link to a regular file
// or to nothing writes wherever the link leads, which another output of the group may
// be about to create or rename: such an output is marked link, and converted alone, the
// group before it done and claimed, as one conversion after another would find it.
#ifndef WORDGRIST_DRIVER_OUTPUT_IDENTITY_H_
#define WORDGRIST_DRIVER_OUTPUT_IDENTITY_H_

#include <string>

namespace wordgrist {

struct OutputIdentity {
  std::string key;
  bool link = false;
};

OutputIdentity OutputIdentityOf(const std::string& path);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_OUTPUT_IDENTITY_H_
