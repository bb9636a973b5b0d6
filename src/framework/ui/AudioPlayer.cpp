#include "framework/ui/AudioPlayer.h"
