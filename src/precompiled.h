// The headers nearly every translation unit of the program, its tests and benchmarks
// reads, compiled once per build: most of a build's time goes into them, above all
// under the sanitizers. Each file still includes what it uses.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wx/defs.h>
#include <wx/arrstr.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/string.h>
#include <wx/window.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/image.h>
#include <wx/propgrid/propgrid.h>
