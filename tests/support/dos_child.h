// Runs a piece of a test in a forked child, for calls that must fail for an ordinary user
// (the tests may run as root), need a private mount, or change process limits.
#pragma once
#include <functional>
#include <string>

// The child's result (0..255), or -1 when it could not run or died.
int InChild(const std::function<int()>& body);
// The same as the user "nobody" (uid and gid 65534, no other groups) when running as root;
// 253 when the user cannot be changed.
int InChildAsNobody(const std::function<int()>& body);
// The same, handing back what body returns as text; "(the child failed)" when it died.
std::string AsNobody(const std::function<std::string()>& body);
// Everything readable from fd until its end (a child's output through a pipe); fd is closed.
std::string ReadToEnd(int fd);
// In a child with a private mount namespace, a file system of the type given mounted at dir;
// 254 when mounting is not permitted here.
constexpr int MountNotPermitted = 254;
int InChildWithMount(const char* dir, const char* options, const std::function<int()>& body,
                     const char* type = "tmpfs");
