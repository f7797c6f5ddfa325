// The switches tests set to meet what a host seldom does (a full disk, a failing close or
// sync, another program at work meanwhile ...), held in one record, and the call that lifts all.
#include "platform/dos/dos_test_seams.h"

#include <iterator>
#include <utility>

#include "platform/process_endings.h"

namespace dos_detail {
// Setters only store values in this one record, and the code that does the work reads them when it
// acts. StoreRoom and StoredBytes go around one write: the first cuts the request, the second
// lowers the limit.
TestSeams Seams;

// With a limit of 10, a request for 16 gets 10; once those are counted, the next gets 0.
size_t StoreRoom(size_t size) {
  return Seams.StoreLimit >= 0 && int64_t(size) > Seams.StoreLimit ? size_t(Seams.StoreLimit) : size;
}

// A count above what StoreRoom granted would turn the limit negative, which means no limit.
void StoredBytes(size_t count) {
  if (Seams.StoreLimit >= 0) Seams.StoreLimit -= int64_t(count);
}

bool WorkersAllowedByTests() {
  return Seams.CopyWorkersAllowed && Seams.KernelCopyAllowed && Seams.UnnamedFilesAllowed && Seams.StoreLimit < 0 &&
         Seams.NextCloseError == 0 && Seams.NextSyncError == 0;
}
}  // namespace dos_detail

using dos_detail::Seams;

void LimitStoredBytesForTests(int64_t bytes) { Seams.StoreLimit = bytes < 0 ? -1 : bytes; }
void FailNextCloseForTests(int error) { Seams.NextCloseError = error; }
void AllowKernelCopyForTests(bool allowed) { Seams.KernelCopyAllowed = allowed; }
void FailNextSyncForTests(int error, int passing) {
  Seams.NextSyncError = error;
  Seams.SyncsToPass = passing;
}
void BeforeOpeningInPlaceForTests(std::function<void()> hook) { Seams.BeforeOpeningInPlace = std::move(hook); }
// Above the table's four slots a limit changes nothing, as NoteUnfinished takes the smaller; 0
// refuses every file.
void LimitTakeBackRoomForTests(int slots) { Seams.TakeBackRoom = slots < 0 ? dos_detail::TestSeams{}.TakeBackRoom : slots; }
void AllowUnnamedFilesForTests(bool allowed) { Seams.UnnamedFilesAllowed = allowed; }
void AllowCopyWorkersForTests(bool allowed) { Seams.CopyWorkersAllowed = allowed; }
void RefuseNoReplaceRenamesForTests(int error) { Seams.NoReplaceRefusal = error; }
void FixTemporaryEndingsForTests(std::initializer_list<uint64_t> endings) {
  // Kept in reverse, so the next ending is at the back: 1, 2, 3 is stored as 3, 2, 1.
  Seams.FixedEndings.assign(std::rbegin(endings), std::rend(endings));
}
void ShiftTableClockForTests(int64_t nanoseconds) { Seams.ClockShift = nanoseconds; }
void AfterLookingUpDescendantsForTests(void (*hook)()) { Seams.AfterLookingUpDescendants = hook; }

void ResetSeamsForTests() {
  Seams = {};
  // This hook is not a field of Seams, so the assignment above does not reach it.
  AtEndingForTests(nullptr);
}
