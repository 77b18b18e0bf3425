/*
 * Explicitly instantiates the Kernel template for 4, 13 and 15.
 */
#include "ostrel_device_api/kernel.hpp"

namespace ostrel_sim::devices::kernel {

template class Kernel<4>;
template class Kernel<13>;
template class Kernel<15>;

}  // namespace ostrel_sim::devices::kernel
