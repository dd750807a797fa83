#pragma once

/** Counts heap allocations made on the calling thread between `start` and `stop`. The test
    program replaces the global operator new, so every allocation passes through here. */
namespace allocation_counter
{
void start();
int stop();
} // namespace allocation_counter
