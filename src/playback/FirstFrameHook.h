#pragma once

namespace quorvel::playback {

// A function the output thread calls each time a player's first frame after `play` is mixed
// into the frames handed to the output: how measurements see the moment a click is heard.
// Must be quick and must not block. Null (the default) calls nothing.
using FirstFrameHook = void (*)();
void setFirstFrameHook(FirstFrameHook hook);
// Calls the hook, if one is set.
void callFirstFrameHook();

} // namespace quorvel::playback
