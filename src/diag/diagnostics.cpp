// Pass timing and the performance log. Both are off: the calls do nothing.
#include "host/fx_base.h"

void FXBase::PerfLogFrameStart() {}
void FXBase::BeginPassTimer(int) {}
void FXBase::EndPassTimers() {}
void FXBase::PerfLogFrameEnd(int, int, float) {}
