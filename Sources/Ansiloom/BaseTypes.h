#pragma once
// The base module's vocabulary, as the engine spells it: engine code and its
// users write Result, Error, UniqueFd and Log without a namespace prefix.

#include "TarnwickBase/Log.h"
#include "TarnwickBase/Result.h"
#include "TarnwickBase/UniqueFd.h"

namespace ansiloom {

using tarnwick::base::Error;
using tarnwick::base::Log;
using tarnwick::base::LogCategory;
using tarnwick::base::logConcat;
using tarnwick::base::Result;
using tarnwick::base::UniqueFd;

}  // namespace ansiloom
