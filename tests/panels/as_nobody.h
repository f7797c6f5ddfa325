// Runs a piece of a panel test as an ordinary user, in a forked child, and hands back what
// it saw as text, so that a listing or an entry refused to that user is refused indeed.
#pragma once
#include <functional>
#include <string>

// The child is the user "nobody" (uid and gid 65534) when the tests run as root, else the
// user they run as. What body returns comes back; "(the child failed)" when it died.
std::string AsNobody(const std::function<std::string()>& body);
