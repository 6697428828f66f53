#pragma once
// The package's model utilities, loaded by the entry module when present.
