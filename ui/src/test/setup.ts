import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { useShell } from "../bridge";

afterEach(() => {
  cleanup();
  useShell(null);
});
