// Which packages of a bundle fit the phone: its CPUs, its screen density
// and the languages its user reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/bundle.h"

struct DeviceTraits {
  std::vector<std::string> abis;  // best first, as ro.product.cpu.abilist lists them
  int density = 0;                // dots per inch; 0 when unknown
  // Language subtags whose texts are installed: always Chinese, and the
  // phone's own language when it says one.
  std::vector<std::string> languages{"zh"};
  int sdk = 0;  // API level; 0 when unknown
};

// The traits in the output of the phone's `getprop` ("[name]: [value]"
// lines). What is missing stays unknown.
DeviceTraits ReadDeviceTraits(std::string_view properties);

enum class SplitChoice {
  Chosen,
  NoFittingCpu,  // the app's native code is only for other CPUs
};

// The packages to install, the base first: every module's master, the CPU
// split that fits best (never one for another CPU), the density split
// nearest above the phone's (all of them when its density is unknown), the
// language splits the user reads, and every split whose fit cannot be told.
// A bundle of whole-app packages gives the one that fits best.
SplitChoice ChooseSplits(const Bundle& bundle, const DeviceTraits& phone, std::vector<BundleSplit>& chosen);
