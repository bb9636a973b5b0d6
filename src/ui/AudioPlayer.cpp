#include "ui/AudioPlayer.h"
