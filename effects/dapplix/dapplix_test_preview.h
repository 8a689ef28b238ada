// A test-only switch: before the final pass, render one dialog preview
// (invocation mode 1) through the host, as the dialog will, so that tests
// driving the built plug-in through a host can compare it with the final
// pass. Off unless GIMBALUX_TEST is set; then
//   GIMBALUX_TEST_PREVIEW_SCALE=S   render at proxy scale S into a preview
//                                   item at (10, 20, 318, 428) and draw it
//   GIMBALUX_TEST_PREVIEW_PAN=X,Y   with the pan offsets X, Y (image pixels)
#pragma once

#include "Filter/records.h"

void MaybeRenderTestPreview(Globals* g);
