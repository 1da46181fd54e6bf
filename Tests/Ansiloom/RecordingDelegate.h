#pragma once
// The engine's recording delegate, shared with ansiloom-dump.

#include "Ansiloom/RecordingDelegate.h"
#include "Ansiloom/Terminal.h"
