// The one game this program runs.
#pragma once

#include "common/machine_types.h"

extern const game_descriptor quorvell_game;
