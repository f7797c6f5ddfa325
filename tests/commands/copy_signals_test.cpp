// Signals that must not end the program, each sent in the middle of a copy: the copy goes
// on to its end, and a write that the host refuses with such a signal is reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/dos_child.h"
#include "support/host_tree.h"
#include "support/pseudo_terminal.h"

namespace {
constexpr size_t SourceSize = 160000;  // four blocks
// What the child found, one value each; the test names the first that went wrong.
enum Outcome { AsItShould = 0, CopyWrong = 1, ReportWrong = 2, TargetLeft = 3, NotArranged = 4 };
const char* const OutcomeNames[] = {"as it should", "copy wrong", "report wrong", "target left", "not arranged"};

std::string Name(int outcome) {
  return outcome >= 0 && outcome <= NotArranged ? OutcomeNames[outcome] : "died: " + std::to_string(outcome);
}

class CopySignals : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
  const std::string Bytes = PatternBytes(SourceSize);
  void SetUp() override { WriteHostFile(Drives.Host("SOURCE.DAT"), Bytes); }

  // The copy in a child that handles signals as the program on a terminal does.
  template <class Body>
  int InProgramChild(const Body& body) {
    return InChild([&] {
      const PseudoTerminal own;  // what the handlers give back goes there, not to the tests' terminal
      own.TakeAsStandardStreams();
      InstallTerminalSignals("", own.Mode());
      return body();
    });
  }
};
}  // namespace

TEST_F(CopySignals, ASignalThatMustNotEndTheProgramLeavesTheCopyToGoOn) {
  // A closed pipe, a write past the file size limit, the terminal's size, a continue, a child
  // that ended, urgent data on a socket.
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGWINCH, SIGCONT, SIGCHLD, SIGURG}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove(Drives.Host("COPY.DAT"));
    const int outcome = InProgramChild([&] {
      bool sent = false;
      Recorder.AtBlock = [&] {
        if (Recorder.Blocks.size() == 2) sent = raise(signal) == 0;
      };
      CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\COPY.DAT");
      if (!sent) return NotArranged;
      if (PendingIoError != 0 || !Recorder.AtKeys.empty()) return ReportWrong;
      return ReadHostFile(Drives.Host("COPY.DAT")) == Bytes ? AsItShould : CopyWrong;
    });
    EXPECT_EQ(Name(outcome), Name(AsItShould));
  }
}

// The host's own SIGXFSZ: the write that passes the file size limit fails and is reported
// as a write fault, and the incomplete copy is taken back.
TEST_F(CopySignals, AWritePastTheFileSizeLimitIsReportedAndTheCopyTakenBack) {
  for (const bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel ? "in the kernel" : "through the buffer");
    const int outcome = InProgramChild([&] {
      const rlimit limit{70000, 70000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return NotArranged;
      AllowKernelCopyForTests(inKernel);
      Recorder.Press('x');
      CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\COPY.DAT");
      if (Recorder.AtKeys.size() != 1 || PendingIoError != 0 ||
          Recorder.AtKeys[0].Text(5, 18, 62) != "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║")
        return ReportWrong;
      return ContentsOf(Drives.Root) == std::map<std::string, std::string>{{".home/", ""}, {"SOURCE.DAT", Bytes}}
                 ? AsItShould
                 : TargetLeft;
    });
    EXPECT_EQ(Name(outcome), Name(AsItShould));
  }
}
