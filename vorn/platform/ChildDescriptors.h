#pragma once

namespace vorn {
namespace platform {

// For a child between fork and exec: marks every descriptor from 3 up close-on-exec, so that the
// program it becomes holds only its standard input, output and error of all that the parent had open
// (pipes left open in a child keep their readers from ever seeing the end). Marked, not closed: the
// starter may still report a failed exec through a close-on-exec pipe of its own. Async-signal-safe;
// reports nothing, as the child has nobody to tell.
void keepOnlyStandardDescriptors();

} // namespace platform
} // namespace vorn
