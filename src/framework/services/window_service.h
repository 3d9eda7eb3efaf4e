#pragma once
// Operations of a page on its own window: show, hide, focus and the queries Qt can answer;
// the granted ones Qt cannot answer are rows without a handler.

#include "framework/service.h"

namespace orvandel {

class WindowService : public Service {
public:
    std::string name() const override { return "window"; }
    std::vector<ServiceOperation> operations() override;
};

}  // namespace orvandel
