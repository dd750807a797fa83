#pragma once

#include <cstdint>

/** FLAC bytes (before Base64) that one formula file may embed in all. */
constexpr int64_t maxEmbedBytes = 32 * 1024 * 1024;
