// A pseudo-terminal of a test's own, 80 by 25: the test keeps the master end (what was shown,
// the keys typed), a child takes the other, so nothing reaches the terminal the tests run on.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <string>

class PseudoTerminal {
 public:
  PseudoTerminal();  // both ends open, or -1 where the system gave none (the test asserts)
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // A child in a session of its own, this terminal its controlling terminal and its standard
  // streams; as fork, 0 in the child. The parent keeps only the master end.
  pid_t Fork();
  // In a forked child that stays in the tests' session: the terminal as its standard input
  // and output, where the program's signal handlers give a terminal its mode back.
  void TakeAsStandardStreams() const;
  termios Mode() const;  // the terminal's mode as it is now
  // All the terminal showed since the last call (the master end never blocks).
  std::string Shown();
  bool Type(const std::string& keys) const;  // false when the keys could not all be sent
  // Closes the master end, as a terminal emulator, tmux or sshd does when it goes away.
  void HangUp();

  int Master = -1;
  int Terminal = -1;  // opened without becoming anyone's controlling terminal
};

// The environment of the program started on such a terminal: xterm's keys, UTF-8, and its
// home and drive C: in folder's "home" and "c".
void SetProgramEnvironment(const std::filesystem::path& folder);
