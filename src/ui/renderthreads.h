#pragma once

#include <functional>

namespace qo::ui {

// Every render thread of the process, so all of them can be stopped and joined before the
// process tears down what they draw with: a toolkit whose display went away ends the
// process through exit() from inside its own event handling, while the threads still draw.
namespace RenderThreads {

// Registers the stop of one thread (closes its mailbox and joins it); returns its key.
// Main thread.
int add(std::function<void()> stop);
// The thread is gone of its own accord (its owner stopped it). Main thread.
void remove(int key);
// Stops and joins every registered thread once; later calls find none. Any thread but a
// render thread of the registry's.
void stopAll();
// Render threads registered now.
int count();

}  // namespace RenderThreads
}  // namespace qo::ui
