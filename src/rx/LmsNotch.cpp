/*
 * Publishes frameCount, order and delay, each 0 when absent, so the streaming side adopts all
 * three.
 */
#include "rx/LmsNotch.h"

namespace orv {

void LmsNotch::init(TData in) {
  LmsInitValues v;
  v.frameCount = readIntParam(in, frameCount, 0);
  v.order = readIntParam(in, order, 0);
  v.delay = readIntParam(in, delay, 0);
  v.latchesOrder = true;
  publishInit(v);
}

}  // namespace orv
