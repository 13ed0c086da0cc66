// The one include for GL in the plugin: GLEW's declarations of every entry
// point, loaded once per process by LoadGLEntryPointsOnce (gl_loader.h).
#pragma once

#include <GL/glew.h>
