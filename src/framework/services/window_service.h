#pragma once
// Operations of a page on its own window: show, hide, focus and the queries Qt can answer.

#include "framework/service.h"

namespace orvandel {

class WindowService : public Service {
public:
    std::string name() const override { return "window"; }
    void call(const ServiceCall& call, const Reply& reply) override;
};

}  // namespace orvandel
