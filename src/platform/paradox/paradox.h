#pragma once
// The Paradox table layer: reader, writer and the case-insensitive lookup of table files.

#include "platform/paradox/field.h"
#include "platform/paradox/file_lookup.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/paradox_table.h"
#include "platform/paradox/table_writer.h"
#include "platform/paradox/value.h"
