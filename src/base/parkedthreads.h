#pragma once

class QThread;

namespace qo {

// A thread that met a broken display connection inside a library that cannot go on (the
// GL library reads the missing reply on its next step and crashes) stops where it is for
// good; the process is ending. Whoever waits for such a thread stops waiting.
[[noreturn]] void parkThisThreadForGood();
bool threadParked(const QThread* thread);
// Waits for `thread` to end; false when it parked for good instead (then it must be left
// running, never deleted).
bool joinUnlessParked(QThread& thread);

}  // namespace qo
