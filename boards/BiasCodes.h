#pragma once
// Placeholder until the bias-code table lands.
