// Whole images into and out of pyramid levels: the host's rows into level 0,
// a grey mask into the alpha of packed words, solid colours, and pictures.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// Copies the row the host has just delivered at inData into row `row` of
// level 0: 8-bit documents into format 3, 16-bit into format 4, 32-bit into
// format 9; grey repeats into c1 … c3; alpha from the layer's transparency
// sample when the layer has one. Anything else, or a row outside the level,
// is left alone; columns past the level are not written.
void CopyInRectLineToPyramids32bit_or_64bit_using_ptr(PyramidDescriptor* pyr, int32_t row, Globals* g);
// Loads the saved filter rectangle into level 0 of a four-channel pyramid at
// least that large, one advance-state call per row. A host error stops it
// with the code in result and moreRows false.
void Fill_a_Pyramid(PyramidDescriptor* pyr, Globals* g);
// Puts the grey values of level L of a format-0 pyramid into the alpha of the
// same pixels of a format-3 one.
void Copy1ToAlpha4(const PyramidDescriptor* grey, PyramidDescriptor* rgba, int32_t level);
void PaintLevelSolidColor(PyramidDescriptor* pyr, int32_t level, int32_t c1, int32_t c2, int32_t c3, int32_t alpha);
// Paints level L of a format-3 pyramid into the open picture, one rectangle
// per pixel at its own coordinates, colour channel c as c × 256.
void CopyPyr4ToPaint(const PyramidDescriptor* pyr, int32_t level);
// A new picture of level L; the caller kills it. Null when it cannot be made.
PicHandle MakePictFromPyr(const PyramidDescriptor* pyr, int32_t level);
