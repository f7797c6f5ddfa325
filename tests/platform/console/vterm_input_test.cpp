// The replay's filter before libvterm: however a record's bytes are split among its calls,
// the same bytes come out, a C1 control's two-byte form split between two calls included.
#include "platform/console/vterm_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::string Whole(std::string_view bytes) { return VtermInput().Take(bytes); }

std::string SplitAt(std::string_view bytes, size_t at) {
  VtermInput input;
  std::string out = input.Take(bytes.substr(0, at));
  return out + input.Take(bytes.substr(at));
}

// The records the fuzz runs keep, and a few made here.
std::vector<std::pair<std::string, std::string>> Records() {
  std::vector<std::pair<std::string, std::string>> records = {
      {"CSI in UTF-8 inside a sequence", "\x1b[3\xc2\x9b" "5mX"},
      {"OSC in UTF-8 inside a string", "\x1b]0;t\xc2\x9d" "x\a"},
      {"no-break space inside a sequence", "\x1b[3\xc2\xa0" "m"},
      {"C2 at the very end of a sequence", "\x1b[3\xc2"},
  };
  const fs::path corpora = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus";
  for (const char* corpus : {"record_replay", "vterm_input"}) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(corpora / corpus, missing)) {
      std::ifstream in(entry.path(), std::ios::binary);
      records.emplace_back(entry.path().filename().string(),
                           std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
  }
  return records;
}
}  // namespace

TEST(VtermInput, TheOutputIsTheSameHoweverTheInputIsSplit) {
  const auto records = Records();
  ASSERT_GT(records.size(), 10u);  // the corpora were found
  for (const auto& [name, bytes] : records) {
    const std::string whole = Whole(bytes);
    for (size_t at = 1; at < bytes.size(); ++at) {
      const std::string split = SplitAt(bytes, at);
      if (split != whole) {
        ADD_FAILURE() << name << ": split at " << at << " of " << bytes.size();
        break;
      }
    }
  }
}
