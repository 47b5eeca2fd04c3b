#pragma once

namespace ups {

// The shutdown sequence; a second start while one runs returns at once.
void RunShutdown();

}  // namespace ups
