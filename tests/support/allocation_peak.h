// The most memory the program held at once through operator new since the
// last Reset: a reader that multiplies a file shows here, whatever it does
// afterwards with the bytes. Counts every thread; a program that includes
// allocation_peak_impl.h in one of its sources gets the counting operators.
#pragma once

#include <cstddef>

namespace allocationpeak {

// Starts a measurement: the peak becomes what is held now.
void Reset();
// The peak since Reset, less what was held at Reset.
size_t PeakAboveStart();

}  // namespace allocationpeak
