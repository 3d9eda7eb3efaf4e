#pragma once
// The services this program registers, in start order: those it offers the pages, then those
// the pages are granted but it does not offer.

#include <memory>
#include <vector>

#include "framework/service.h"
#include "framework/services/single_instance.h"

namespace orvandel {

std::vector<std::unique_ptr<Service>> program_services(SecondInstanceHandler second_instance);

}  // namespace orvandel
