// The scratch folder of a fuzz harness's process, under the temporary directory: a run that
// ended without its clean-up (a crash found, a time limit) leaves its folder behind, which
// the next run of that harness removes once its process is gone.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace scratch_folder {
namespace fs = std::filesystem;

inline fs::path Make(const std::string& stem) {
  const fs::path temporary = fs::temp_directory_path();
  const std::string prefix = stem + "-";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(temporary, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string number = name.substr(prefix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t owner = pid_t(std::stol(number));
    if (owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
  }
  const fs::path mine = temporary / (prefix + std::to_string(getpid()));
  fs::remove_all(mine, ignored);
  return mine;
}
// Removes the folder when the process ends normally (a static made after the folder's own).
struct RemovedAtExit {
  fs::path Path;
  ~RemovedAtExit() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
};
}  // namespace scratch_folder
