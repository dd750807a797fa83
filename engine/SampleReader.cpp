#include "SampleReader.h"

SincTable::SincTable() {}
const SincTable sincTable;

double besselI0 (double) { return 1.0; }

void readSample (const float*, const float*, int, double, double, float& outLeft, float& outRight)
{
    outLeft = outRight = 0.0f;
}

void readSampleSinc (const float*, const float*, int, double, double, float& outLeft, float& outRight)
{
    outLeft = outRight = 0.0f;
}
