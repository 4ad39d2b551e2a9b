/*
 * Publishes frameCount and delay, each 0 when absent; the order stays at the streaming side's
 * latest value.
 */
#include "rx/LmsNoiseReduction.h"

namespace orv {

void LmsNoiseReduction::init(TData in) {
  LmsInitValues v;
  v.frameCount = readIntParam(in, frameCount, 0);
  v.delay = readIntParam(in, delay, 0);
  v.latchesOrder = false;
  publishInit(v);
}

}  // namespace orv
