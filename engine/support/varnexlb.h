// The engine's support library: include this header for all of it, or a part's own header.
#pragma once

#include "engine/support/codepage1252.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_lists.h"
#include "engine/support/varnexlb_localelist.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_sync.h"
#include "engine/support/varnexlb_handles.h"
#include "engine/support/varnexlb_threads.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

// Numbers, dates and times, SQL text forms, expression tokens and trees,
// value conversion.
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtoken.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"

// Operators, evaluation and built-in functions, the expression parser and verifier,
// filter preparation, the import text tokenizer.
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_importparser.h"
#include "engine/support/varnexlb_operators.h"
