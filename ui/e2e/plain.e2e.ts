// A program built without testing support cannot be driven, whatever it is
// started with.
import { expect, it } from "vitest";
import { launch } from "./launcher";

it("gives WebDriver no session", async () => {
  const binary = process.env.VELMORA_PLAIN_BIN;
  expect(binary, "VELMORA_PLAIN_BIN names the program built without testing support").toBeTruthy();
  await expect(launch({ binary, sessionTimeoutMs: 20_000 })).rejects.toThrow();
});
