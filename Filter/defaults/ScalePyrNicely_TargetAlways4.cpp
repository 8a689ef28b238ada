/*
 * Scales a source pyramid into a target rectangle, choosing the source level from the width ratio
 * minus the bias.
 */
#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_resample.h"

void ScalePyrNicely_TargetAlways4(PyramidDescriptor* source, PyramidDescriptor* target, const Rect* sourceRect,
                                  const Rect* targetRect, float bias, Globals* g) {
    if (!source || !target || !sourceRect || !targetRect || !g) return;
    // One level serves both axes: the width ratio alone picks it.
    const float ratio = float(int32_t(sourceRect->right) - sourceRect->left) /
                        float(int32_t(targetRect->right) - targetRect->left);
    ScalePyrNicely_core(source, target, targetRect, log2approximation(ratio) - bias, g);
}
