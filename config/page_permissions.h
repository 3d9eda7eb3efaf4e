#pragma once
// The built-in grant of the program's two windows: the platform-service operations their pages
// may call and the addresses the URL opener may open.

#include "framework/permissions.h"

namespace orvandel {

PagePermissions page_permissions();

}  // namespace orvandel
