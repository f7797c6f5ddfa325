// Targets made by RewriteBlocks take their names only whole and only where the name still
// stands for what was there: hidden names taken by others, newcomers and moved directories.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"

namespace fs = std::filesystem;

namespace {
using Tree = std::map<std::string, std::string>;

ino_t InodeOf(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// A new target takes its name at a whole close, and nothing stands under any name before:
// made without one where the file system can, under a hidden name beside its own otherwise
// (renamed without replacing, or, where the file system cannot be told not to replace,
// linked and its hidden name removed). A name that another program took meanwhile is
// refused (5) and keeps its file, and the take-back leaves only that file.
TEST(DosMadeTargets, ANewTargetTakesItsNameAtAWholeCloseAndNeverOverAFileThatCameMeanwhile) {
  DosSandbox box;
  struct Way { bool Unnamed; int RenameRefusal; };
  for (const Way way : {Way{true, 0}, Way{false, 0}, Way{false, EINVAL}, Way{false, ENOSYS}}) {
    for (const bool someoneCame : {false, true}) {
      const bool unnamed = way.Unnamed;
      SCOPED_TRACE(std::to_string(unnamed) + " " + strerror(way.RenameRefusal) + " " + std::to_string(someoneCame));
      fs::remove_all(box.Host("W"));
      box.Dir("W");
      AllowUnnamedFilesForTests(unnamed);
      RefuseNoReplaceRenamesForTests(way.RenameRefusal);
      DosFile file;
      StartTarget(file, "C:\\W\\NEW.BIN", "the copy's bytes");
      AllowUnnamedFilesForTests(true);
      const std::vector<std::string> during = HostNamesIn(box.Host("W"));
      if (unnamed) EXPECT_EQ(during, std::vector<std::string>{});
      else ASSERT_TRUE(during.size() == 1 && during[0].rfind(".NEW.BIN.", 0) == 0) << during.size();
      if (someoneCame) box.File("W/NEW.BIN", "another program's");
      CloseFile(file);
      EXPECT_EQ(TakeIoError(), someoneCame ? 5 : 0);
      if (someoneCame) EraseFile(file);
      EXPECT_EQ(TakeIoError(), 0);
      RefuseNoReplaceRenamesForTests(0);
      EXPECT_EQ(ContentsOf(box.Host("W")), (Tree{{"NEW.BIN", someoneCame ? "another program's" : "the copy's bytes"}}));
    }
  }
}

// Before its rename a replacement's bytes are synced: a sync that fails leaves the old file
// and is reported as a failed write; the take-back leaves the old file alone.
TEST(DosMadeTargets, ASyncThatFailsBeforeTheRenameLeavesTheOldFile) {
  DosSandbox box;
  box.Dir("W");
  box.File("W/OLD.BIN", "the old bytes");
  DosFile file;
  StartTarget(file, "C:\\W\\OLD.BIN", "the new bytes");
  FailNextSyncForTests(EIO);
  CloseFile(file);
  FailNextSyncForTests(0);
  EXPECT_EQ(TakeIoError(), 101);
  EraseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ContentsOf(box.Host("W")), (Tree{{"OLD.BIN", "the old bytes"}}));
}

// The hidden names a replacement may take, and the name it replaces: a file already under the
// next hidden name is left alone and another name is taken; another file put under the
// temporary's name, or under the target's (renamed over it, or made anew after its removal,
// even with the same inode number), is never renamed over nor removed.
TEST(DosMadeTargets, NoFileThatOthersPutUnderTheHiddenOrTheTargetsNameIsReplacedOrRemoved) {
  DosSandbox box;
  enum class Meddling { HiddenNameTaken, OtherUnderTheTemporarysName, NewcomerRenamedOver, NewcomerAfterRemoval };
  struct Case {
    Meddling What;
    uint16_t Code;     // what the close reports
    Tree After;        // beside the ".OLD.BIN.0000000000000001" file the test put there
  };
  const Case cases[] = {
      {Meddling::HiddenNameTaken, 0, {{"OLD.BIN", "the new bytes"}}},
      {Meddling::OtherUnderTheTemporarysName, 5, {{"OLD.BIN", "the old bytes"}, {".OLD.BIN.0000000000000002", "stranger"}}},
      {Meddling::NewcomerRenamedOver, 5, {{"OLD.BIN", "newcomer"}}},
      {Meddling::NewcomerAfterRemoval, 5, {{"OLD.BIN", "newcomer"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.What));
    fs::remove_all(box.Host("W"));
    box.Dir("W");
    box.File("W/OLD.BIN", "the old bytes");
    box.File("W/.OLD.BIN.0000000000000001", "someone's");
    FixTemporaryEndingsForTests({1, 2});
    DosFile file;
    StartTarget(file, "C:\\W\\OLD.BIN", "the new bytes");
    FixTemporaryEndingsForTests({});
    if (c.What == Meddling::OtherUnderTheTemporarysName) {
      box.File("W/stranger", "stranger");
      ASSERT_EQ(rename(box.Host("W/stranger").c_str(), box.Host("W/.OLD.BIN.0000000000000002").c_str()), 0);
    }
    if (c.What == Meddling::NewcomerRenamedOver) {
      box.File("W/newcomer", "newcomer");
      ASSERT_EQ(rename(box.Host("W/newcomer").c_str(), box.Host("W/OLD.BIN").c_str()), 0);
    }
    if (c.What == Meddling::NewcomerAfterRemoval) {
      // The file system gives the freed inode number again at once (ext4 does); where it
      // does not within a few tries, the newcomer differs by its number alone.
      const ino_t was = InodeOf(box.Host("W/OLD.BIN"));
      bool sameNumber = false;
      for (int attempt = 0; attempt < 20 && !sameNumber; ++attempt) {
        fs::remove(box.Host("W/OLD.BIN"));
        box.File("W/OLD.BIN", "newcomer");
        sameNumber = InodeOf(box.Host("W/OLD.BIN")) == was;
      }
      if (!sameNumber) std::fprintf(stderr, "note: no inode number was given again here\n");
    }
    CloseFile(file);
    EXPECT_EQ(TakeIoError(), c.Code);
    if (c.Code != 0) EraseFile(file);  // the copy's take-back
    EXPECT_EQ(TakeIoError(), 0);
    Tree want = c.After;
    want[".OLD.BIN.0000000000000001"] = "someone's";
    EXPECT_EQ(ContentsOf(box.Host("W")), want);
  }
}

// The take-back finds a made file by the directory it was made in, kept open since: renamed
// meanwhile (mv B B2), or a link to it pointed elsewhere, it still leaves no hidden file there,
// and the directory the path leads to now keeps all it had; by the file variable or from a
// signal handler.
TEST(DosMadeTargets, TheTakeBackFindsTheMadeFileInItsDirectoryMovedOrNoLongerLinked) {
  DosSandbox box;
  AllowUnnamedFilesForTests(false);  // new targets too have a name to take back
  enum class Move { Renamed, LinkRepointed };
  for (const Move move : {Move::Renamed, Move::LinkRepointed}) {
    for (const bool atSignal : {false, true}) {
      for (const char* name : {"C:\\W\\L\\OLD.BIN", "C:\\W\\L\\NEW.BIN"}) {
        SCOPED_TRACE(std::to_string(int(move)) + " " + std::to_string(atSignal) + " " + name);
        fs::remove_all(box.Host("W"));
        box.Dir("W/B");
        box.Dir("W/C");
        box.File("W/B/OLD.BIN", "old in B");
        box.File("W/C/OLD.BIN", "old in C");
        fs::create_directory_symlink("B", box.Host("W/L"));
        DosFile file;
        StartTarget(file, name, std::string(100000, 'n'));
        if (move == Move::Renamed) {
          fs::rename(box.Host("W/B"), box.Host("W/B2"));
          fs::create_directory(box.Host("W/B"));  // another directory where it was
        } else {
          fs::remove(box.Host("W/L"));
          fs::create_directory_symlink("C", box.Host("W/L"));
        }
        const Tree before = {{"B/", ""},
                             {move == Move::Renamed ? "B2/" : "C/", ""},
                             {move == Move::Renamed ? "B2/OLD.BIN" : "B/OLD.BIN", "old in B"},
                             {"C/", ""},
                             {"C/OLD.BIN", "old in C"},
                             {"L", move == Move::Renamed ? "-> B" : "-> C"}};
        if (atSignal) TakeBackUnfinishedFilesAtSignal();
        else EraseFile(file);
        EXPECT_EQ(TakeIoError(), 0);
        EXPECT_EQ(ContentsOf(box.Host("W")), before);
        if (atSignal) EraseFile(file);  // what the signal took back is gone: nothing more
      }
    }
  }
  AllowUnnamedFilesForTests(true);
}

// A copy's new target typed with a point or blank at its end is made without it, and the
// name written again reaches the same file, with or without them.
TEST(DosMadeTargets, APointOrBlankAtTheEndIsNoPartOfANewTargetsName) {
  DosSandbox box;
  box.Dir("W");
  for (const char* name : {"C:\\W\\NEW.TXT.", "C:\\W\\new.txt", "C:\\W\\NEW.TXT ."}) {
    SCOPED_TRACE(name);
    DosFile file;
    StartTarget(file, name, name);
    CloseFile(file);
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(ContentsOf(box.Host("W")), (Tree{{"NEW.TXT", name}}));
  }
}
