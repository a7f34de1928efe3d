// The orientation helpers live in the public header, since the PSD writer resets orientation too.
#pragma once

#include "corvanthel_codecs/orientation.hpp"
