// BoundedText: a code page 866 text with a fixed capacity N (at most 255).
// Assigning a longer value keeps the first N characters; nothing is reported.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

template <int N>
struct BoundedText {
  static_assert(N >= 1 && N <= 255, "capacity is 1 to 255");
  static constexpr int Capacity = N;
  uint8_t Length = 0;
  std::array<char, N> Chars{};

  BoundedText() = default;
  BoundedText(std::string_view text) { Assign(text); }  // NOLINT: texts convert as in the original language
  template <int M>
  BoundedText(const BoundedText<M>& other) { Assign(other.View()); }  // NOLINT

  void Assign(std::string_view text) {
    Length = static_cast<uint8_t>(text.size() < size_t(N) ? text.size() : size_t(N));
    for (int i = 0; i < Length; ++i) Chars[i] = text[i];
  }
  BoundedText& operator=(std::string_view text) { Assign(text); return *this; }
  template <int M>
  BoundedText& operator=(const BoundedText<M>& other) { Assign(other.View()); return *this; }

  // Appends what fits; the rest is dropped.
  void Append(std::string_view text) {
    for (char c : text) {
      if (Length >= N) break;
      Chars[Length++] = c;
    }
  }
  void Append(char c) { if (Length < N) Chars[Length++] = c; }
  void DropLast() { if (Length > 0) --Length; }
  void Clear() { Length = 0; }

  std::string_view View() const { return std::string_view(Chars.data(), Length); }
  std::string Str() const { return std::string(View()); }
  int Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  char operator[](int i) const { return Chars[i]; }
  char Last() const { return Length ? Chars[Length - 1] : '\0'; }
  operator std::string_view() const { return View(); }  // NOLINT

  bool operator==(std::string_view text) const { return View() == text; }
  template <int M>
  bool operator==(const BoundedText<M>& other) const { return View() == other.View(); }
};

// Concatenation into a text of the given capacity, cut as an assignment cuts.
template <int N>
BoundedText<N> Joined(std::string_view a, std::string_view b, std::string_view c = {}) {
  BoundedText<N> t(a);
  t.Append(b);
  t.Append(c);
  return t;
}
