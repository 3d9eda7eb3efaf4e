#pragma once
// A flight whose overlay page is lost would never end by itself: the host ends it, so the
// overlay lets every click through until its page is back.

#include <memory>

namespace orvandel {

class Application;
class WebWindow;
struct OverlayState;

void end_flight_when_page_lost(Application& app, WebWindow& overlay, std::shared_ptr<OverlayState> state);

}  // namespace orvandel
