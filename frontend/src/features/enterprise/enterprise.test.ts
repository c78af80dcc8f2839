import { describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails } from "../../test/fakeIpc";
import { freshWindow } from "../../test/harness";
import {
  assistantModeOn,
  effectiveStylingMode,
  emailSignInAllowed,
  enterpriseTarget,
  loadEnterpriseTarget,
  mayChangePostProcessing,
  mayChangeStylingMode,
  mayChangeTranscriptionMethod,
  multiDeviceAllowed,
  postProcessingSwitchedOffByPolicy,
  devContextMenuAllowed,
  powerModeOn,
} from "./enterprise";

describe("loadEnterpriseTarget", () => {
  it.each([
    ["no file", ["/d/enterprise.json", null], null],
    ["a gateway", ["/d/enterprise.json", '{"gatewayUrl":"https://sso.example.org"}'], { gatewayUrl: "https://sso.example.org" }],
    ["invalid JSON", ["/d/enterprise.json", "{gateway"], null],
    ["a failed read", fails("Failed to decode enterprise.json: invalid UTF-16"), null],
  ])("%s", async (_, answer, expected) => {
    const { ipc } = freshWindow({ answers: { read_enterprise_target: answer } });
    await expect(loadEnterpriseTarget()).resolves.toEqual(expected);
    expect(enterpriseTarget()).toEqual(expected);
    expect(ipc.callsOf("read_enterprise_target")[0].args).toEqual({});
    expect(getState()).toMatchObject({ isEnterprise: false, enterpriseConfig: null, oidcProviders: [], snackbarCounter: 0 });
  });

  it("leaves every policy question with its unrestricted answer", async () => {
    freshWindow({ answers: { read_enterprise_target: ["/d/enterprise.json", '{"gatewayUrl":"https://sso"}'] } });
    await loadEnterpriseTarget();
    arrangeState((s) => void (s.local.assistantModeEnabled = true));
    const s = getState();
    expect([
      mayChangePostProcessing(s),
      mayChangeTranscriptionMethod(s),
      multiDeviceAllowed(s),
      mayChangeStylingMode(s),
      emailSignInAllowed(s),
      postProcessingSwitchedOffByPolicy(s),
      devContextMenuAllowed(s),
      assistantModeOn(s),
      powerModeOn(s),
    ]).toEqual([true, true, true, true, true, false, true, true, false]);
    expect(effectiveStylingMode(s, "manual")).toBe("manual");
    expect(effectiveStylingMode(s, null)).toBe("app");
  });
});
