// The witness of the platform's private include directory. Every header that only the platform
// layer may see (the hosts' contract, host.h, the helpers the hosts share, and the hosts' own
// headers) includes this first. Only the platform target and the tests of the platform have this
// directory on their include path (CMakeLists.txt), so any other layer that includes one of those
// headers fails to build here, whatever path it spells.
#pragma once
