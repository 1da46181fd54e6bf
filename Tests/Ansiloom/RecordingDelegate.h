#pragma once
// The engine's recording delegate, shared with ansiloom-dump.

#include "Ansiloom/Terminal/RecordingDelegate.h"
#include "Ansiloom/Terminal/Terminal.h"
