// Debris: pieces of the effect image break off where the performer moves.
// Not available yet: the route is never taken.
#include "host/fx_base.h"

bool FXBase::PrepareDebris(fxpipe::Size) { return false; }
void FXBase::SimulateDebris() {}
void FXBase::DrawDebris(const GLint[4]) {}
