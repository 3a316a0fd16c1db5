#pragma once

// Marks what libmurmel.so exports; everything else in the library is hidden.
#define MURMEL_API __attribute__((visibility("default")))
