import { StrictMode } from "react";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import App from "./App";
import { draft, folderView, product } from "./test/drafts";
import { FakeShell } from "./test/fakeShell";

const SIGNED_IN = { signed_in: true, stores: ["Maple Class", "Second"] };

function start(_shell: FakeShell) {
  const user = userEvent.setup();
  const view = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return { user, ...view };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const button = (name: string) => screen.getByRole("button", { name });

// Walks from the welcome to the pick screen of a source, signed in.
async function toPick(shell: FakeShell, source: RegExp) {
  shell.answer("account", SIGNED_IN);
  const app = start(shell);
  await waitFor(() => expect(screen.getByText("Maple Class")).toBeTruthy());
  await app.user.click(button("Get started"));
  await app.user.click(screen.getByRole("button", { name: source }));
  await app.user.click(button("Next"));
  return app;
}

describe("start-up", () => {
  it("sends account, subject_list and sources_ready once, in that order, without waiting", async () => {
    const shell = new FakeShell().next("account", "hold");
    start(shell);
    await waitFor(() => expect(shell.calls.length).toBe(3));
    expect(shell.names()).toEqual(["account", "subject_list", "sources_ready"]);
    expect(heading()).toBe("Bring Your Products to Lessonfair");
    expect(screen.queryByRole("list", { name: "Progress" })).toBeNull();
  });

  it("shows the welcome's texts and no account while signed out", () => {
    start(new FakeShell());
    expect(screen.getByText(/^This app moves your teaching products/).className).toBe("lead");
    const facts = document.querySelectorAll(".facts li");
    expect([...facts].map((li) => li.textContent)).toEqual([
      "About five minutes of your time. The upload carries on by itself.",
      "If the internet drops or the computer sleeps, we pick up where we left off.",
      "Your products arrive as drafts. Nothing goes live until you publish it on Lessonfair.",
    ]);
    expect(document.querySelector(".brand .mark")!.textContent).toBe("L");
    expect(document.querySelector(".brand .name")!.textContent).toBe("Lessonfair Uploader");
    expect(screen.queryByRole("button", { name: "Sign out" })).toBeNull();
  });

  it("leads Get started to the sign-in while the account has not answered", async () => {
    const shell = new FakeShell().next("account", "hold");
    const { user } = start(shell);
    await user.click(button("Get started"));
    expect(heading()).toBe("Sign In With Your Lessonfair API Key");
  });

  it("leads Get started to the sources once signed in, and shows the store and Sign out", async () => {
    const shell = new FakeShell().answer("account", SIGNED_IN);
    const { user } = start(shell);
    const store = await screen.findByText("Maple Class");
    expect(store.parentElement!.className).toBe("who");
    expect(within(store.parentElement!).getByRole("button", { name: "Sign out" }).className).toBe("link");
    await user.click(button("Get started"));
    expect(heading()).toBe("Choose Where Your Products Are Now");
  });

  it("counts a failed account as signed out", async () => {
    const shell = new FakeShell().fail("account", "boom");
    const { user } = start(shell);
    await waitFor(() => expect(shell.calls.length).toBe(3));
    await user.click(button("Get started"));
    expect(heading()).toBe("Sign In With Your Lessonfair API Key");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("sign-in", () => {
  async function toSignIn(shell: FakeShell) {
    const app = start(shell);
    await waitFor(() => expect(shell.calls.length).toBe(3));
    await app.user.click(button("Get started"));
    return app;
  }

  it("shows the lead and a hidden key field", async () => {
    await toSignIn(new FakeShell());
    expect(document.querySelector(".lead")!.textContent).toBe(
      "On lessonfair.com, click your picture at the top right, then Advanced › API key, and copy your key. If you downloaded it earlier, it's in lessonfair-api-key.txt in your Downloads. Uploading needs a Paid plan. We keep the key in this computer's password store.",
    );
    const field = screen.getByLabelText("Lessonfair API key") as HTMLInputElement;
    expect(field.id).toBe("api-key");
    expect(field.type).toBe("password");
    expect(field.placeholder).toBe("Paste your API key");
    expect(field.getAttribute("autocomplete")).toBe("off");
    expect(field.getAttribute("spellcheck")).toBe("false");
  });

  it("sends a blank key on Enter and shows the failure while Sign in stays disabled", async () => {
    const shell = new FakeShell().fail("sign_in", "Paste your API key first.");
    const { user } = await toSignIn(shell);
    const field = screen.getByLabelText("Lessonfair API key");
    await user.type(field, "   ");
    expect((button("Sign in") as HTMLButtonElement).disabled).toBe(true);
    await user.type(field, "{Enter}");
    expect(shell.sent("sign_in")).toEqual([{ apiKey: "   " }]);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Paste your API key first.");
    expect(alert.className).toBe("error");
    expect((button("Sign in") as HTMLButtonElement).disabled).toBe(true);
  });

  it("says what it is doing, then keeps the step and the key on a refusal", async () => {
    const shell = new FakeShell().next("sign_in", "hold");
    const { user } = await toSignIn(shell);
    await user.type(screen.getByLabelText("Lessonfair API key"), " lf_bad");
    await user.click(button("Sign in"));
    const busy = button("Checking your key…") as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect((button("Back") as HTMLButtonElement).disabled).toBe(false);
    // Enter does nothing while a check is under way.
    await user.type(screen.getByLabelText("Lessonfair API key"), "{Enter}");
    expect(shell.sent("sign_in")).toEqual([{ apiKey: " lf_bad" }]);
    await act(async () => shell.release("sign_in").reject("Lessonfair did not recognise that API key."));
    expect(screen.getByRole("alert").textContent).toBe("Lessonfair did not recognise that API key.");
    expect(heading()).toBe("Sign In With Your Lessonfair API Key");
    expect((screen.getByLabelText("Lessonfair API key") as HTMLInputElement).value).toBe(" lf_bad");
    expect((button("Sign in") as HTMLButtonElement).disabled).toBe(false);
  });

  it("sends the key exactly as typed, then empties it and moves on", async () => {
    const shell = new FakeShell().answer("sign_in", { signed_in: true, stores: [] });
    const { user } = await toSignIn(shell);
    await user.type(screen.getByLabelText("Lessonfair API key"), "  lf_good  ");
    await user.click(button("Sign in"));
    expect(shell.sent("sign_in")).toEqual([{ apiKey: "  lf_good  " }]);
    await waitFor(() => expect(heading()).toBe("Choose Where Your Products Are Now"));
    // An account with no stores shows "Signed in".
    expect(document.querySelector(".who span")!.textContent).toBe("Signed in");
    await user.click(button("Sign out"));
    await waitFor(() => expect(heading()).toBe("Sign In With Your Lessonfair API Key"));
    expect((screen.getByLabelText("Lessonfair API key") as HTMLInputElement).value).toBe("");
  });

  it("empties the failure with the next step change", async () => {
    const shell = new FakeShell().fail("sign_in", "HTTP 500");
    const { user } = await toSignIn(shell);
    await user.type(screen.getByLabelText("Lessonfair API key"), "x{Enter}");
    await screen.findByRole("alert");
    await user.click(button("Back"));
    await user.click(button("Get started"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("sign out", () => {
  it("leads to the sign-in from any step, also when the command fails", async () => {
    const shell = new FakeShell().fail("sign_out", "Could not remove your key: locked");
    const { user } = await toPick(shell, /My TpT export/);
    expect(heading()).toBe("Find Your Shelfpack Files");
    await user.click(button("Sign out"));
    await waitFor(() => expect(heading()).toBe("Sign In With Your Lessonfair API Key"));
    expect(screen.queryByRole("button", { name: "Sign out" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows on the welcome while signed in", async () => {
    const shell = new FakeShell().answer("account", SIGNED_IN);
    const { user } = start(shell);
    await user.click(await screen.findByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(heading()).toBe("Sign In With Your Lessonfair API Key"));
    expect(shell.sent("sign_out")).toEqual([{}]);
  });
});

describe("source screen", () => {
  async function toSources(shell: FakeShell) {
    shell.answer("account", SIGNED_IN);
    const app = start(shell);
    await waitFor(() => expect(shell.calls.length).toBe(3));
    await app.user.click(button("Get started"));
    return app;
  }

  const cards = () =>
    [...document.querySelectorAll<HTMLButtonElement>(".sources button")].map((b) => ({
      title: b.querySelector(".source-title")!.textContent,
      blurb: b.querySelector(".source-blurb")!.textContent,
      disabled: b.disabled,
      soon: b.querySelector(".soon")?.textContent ?? null,
    }));

  it.each([
    ["fails", null],
    ["answers both false", { shopify: false, etsy: false }],
  ])("when sources_ready %s: Shopify is coming soon and Etsy offers the listings file", async (_, ready) => {
    const shell = new FakeShell();
    if (ready) shell.answer("sources_ready", ready);
    else shell.fail("sources_ready", "no");
    await toSources(shell);
    expect(cards()).toEqual([
      {
        title: "My TpT export",
        blurb: "The part files the Lessonfair Shelfpack saved to your computer.",
        disabled: false,
        soon: null,
      },
      {
        title: "A folder of my files",
        blurb: "Your own folders of PDFs and cover pictures. We'll sort them into products.",
        disabled: false,
        soon: null,
      },
      {
        title: "My Shopify store",
        blurb: "Sign in to Shopify and we'll bring over your products, pictures, and reviews.",
        disabled: true,
        soon: "Coming soon",
      },
      {
        title: "My Etsy shop",
        blurb: "Download your listings file from Etsy, and we'll bring over your listings and pictures.",
        disabled: false,
        soon: null,
      },
    ]);
  });

  it("offers both shop sign-ins when the gateway does", async () => {
    const shell = new FakeShell().answer("sources_ready", { shopify: true, etsy: true });
    await toSources(shell);
    const shown = cards();
    expect(shown.every((c) => !c.disabled && c.soon === null)).toBe(true);
    expect(shown[3].blurb).toBe("Sign in to Etsy and we'll bring over your listings, pictures, and reviews.");
  });

  it("picks one card at a time, and Next waits for a pick", async () => {
    const { user } = await toSources(new FakeShell());
    expect((button("Next") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    const tpt = screen.getByRole("button", { name: /My TpT export/ });
    const folder = screen.getByRole("button", { name: /A folder of my files/ });
    await user.click(tpt);
    expect(tpt.className).toBe("source picked");
    expect(tpt.getAttribute("aria-pressed")).toBe("true");
    await user.click(folder);
    expect(tpt.className).toBe("source");
    expect(tpt.getAttribute("aria-pressed")).toBe("false");
    expect(folder.className).toBe("source picked");
    expect(heading()).toBe("Choose Where Your Products Are Now");
    await user.click(button("Next"));
    expect(heading()).toBe("Choose the Folder With Your Products");
  });
});

describe("pick screens", () => {
  it.each([
    [{ shopify: true, etsy: false }, /My Etsy shop/, "Bring Your Etsy Listings"],
    [{ shopify: true, etsy: true }, /My Etsy shop/, "Connect Your Etsy Shop"],
    [{ shopify: true, etsy: false }, /My Shopify store/, "Connect Your Shopify Store"],
  ])("with sources ready %j the card %s leads to %j", async (ready, card, shown) => {
    const shell = new FakeShell()
      .answer("sources_ready", ready)
      .answer("etsy_status", { connected: false, shop: null })
      .answer("shopify_status", { shop: null });
    await toPick(shell, card);
    expect(heading()).toBe(shown);
  });

  it("shows the export's help and checks the chosen folder", async () => {
    const shell = new FakeShell().next("check_folder", "hold");
    shell.dialogGives("/home/t/Downloads");
    const { user } = await toPick(shell, /My TpT export/);
    expect(document.querySelector(".lead")!.textContent).toBe(
      "Choose the folder where the Shelfpack saved your export. It's usually Downloads. The files are named like lessonfair-export-yourstore-part-01.zip. Leave them zipped.",
    );
    await user.click(button("Choose folder"));
    expect(shell.dialogs).toEqual([{ directory: true }]);
    await waitFor(() => expect(shell.sent("check_folder")).toEqual([{ path: "/home/t/Downloads" }]));
    expect((button("Looking through your files…") as HTMLButtonElement).disabled).toBe(true);
    expect((button("Back") as HTMLButtonElement).disabled).toBe(false);
    await act(async () =>
      shell.release("check_folder").resolve({
        kind: "plain",
        parts: 0,
        totals: { stores: 0, products: 0, bundles: 0, reviews: 0, questions: 0, files: 0, bytes: 0 },
        issues: [],
        notes: [],
        subjects: [],
      }),
    );
    const stages = document.querySelectorAll(".stepper li");
    expect(stages[3].className).toBe("here");
  });

  it("changes nothing when the dialog is cancelled, not even the failure shown", async () => {
    const shell = new FakeShell().fail("check_folder", "Several exports are mixed in this folder.");
    shell.dialogGives("/a", null);
    const { user } = await toPick(shell, /My TpT export/);
    await user.click(button("Choose folder"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Several exports are mixed in this folder.");
    expect(heading()).toBe("Find Your Shelfpack Files");
    await user.click(button("Choose folder"));
    expect(shell.sent("check_folder")).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe("Several exports are mixed in this folder.");
  });

  it("shows why the folder dialog could not open", async () => {
    const shell = new FakeShell();
    shell.openDialog = async () => {
      throw new Error("The folder dialog could not be opened.");
    };
    const { user } = await toPick(shell, /My TpT export/);
    await user.click(button("Choose folder"));
    expect((await screen.findByRole("alert")).textContent).toBe("The folder dialog could not be opened.");
    expect(shell.sent("check_folder")).toEqual([]);
  });

  it("shows the folder help and scans with the first store's name", async () => {
    const shell = new FakeShell().next("scan_folder", "hold");
    shell.dialogGives("/home/t/Products");
    const { user } = await toPick(shell, /A folder of my files/);
    expect(document.querySelector(".lead")!.textContent).toBe(
      "Pick the folder that holds your products. Give each product its own folder with the file you sell (a PDF or zip) and its cover picture. A folder named for a subject, like Math, can hold several product folders.",
    );
    expect([...document.querySelectorAll(".facts li")].map((li) => li.textContent)).toEqual([
      'We use the picture named like the folder, or with "cover" in its name, as the cover.',
      "Other pictures, and pictures in a previews or thumbs folder, become preview pictures.",
      "When there are several versions of a file, we pick the newest, and you can change it.",
    ]);
    await user.click(button("Choose folder"));
    await waitFor(() =>
      expect(shell.sent("scan_folder")).toEqual([{ path: "/home/t/Products", store: "Maple Class" }]),
    );
    // Back stays usable; the answer still moves on to the products.
    await user.click(button("Back"));
    expect(heading()).toBe("Choose Where Your Products Are Now");
    await act(async () => shell.release("scan_folder").resolve(folderView(draft([product("Fractions")]))));
    expect(document.querySelectorAll(".stepper li")[3].className).toBe("here");
    expect(heading()).toBe("Look Over Your Products");
    expect(document.getElementById("p-fractions-title")).not.toBeNull();
  });

  it("scans with store null for an account without stores", async () => {
    const shell = new FakeShell().answer("sign_in", { signed_in: true, stores: [] });
    shell.dialogGives("/p");
    shell.fail("scan_folder", "That folder could not be opened.");
    const { user } = start(shell);
    await user.click(button("Get started"));
    await user.type(screen.getByLabelText("Lessonfair API key"), "k{Enter}");
    await waitFor(() => expect(heading()).toBe("Choose Where Your Products Are Now"));
    await user.click(screen.getByRole("button", { name: /A folder of my files/ }));
    await user.click(button("Next"));
    await user.click(button("Choose folder"));
    expect((await screen.findByRole("alert")).textContent).toBe("That folder could not be opened.");
    expect(shell.sent("scan_folder")).toEqual([{ path: "/p", store: null }]);
  });
});

describe("the end of the road, with the real screens", () => {
  it("walks a TpT export through the check, the agreement and the upload in strict mode", async () => {
    const TOTALS = { stores: 1, products: 2, bundles: 0, reviews: 3, questions: 1, files: 4, bytes: 5_000 };
    const asking = {
      kind: "parts",
      parts: 2,
      totals: TOTALS,
      issues: [],
      notes: [],
      subjects: [{ key: "resources\nr1", title: "Fractions", suggestion: null }],
    };
    const answered = { ...asking, totals: { ...TOTALS, questions: 0 }, subjects: [] };
    const terms = { gate: { kind: "must_ask" }, reviews: 3, text: "Terms", why: null };
    const shell = new FakeShell()
      .answer("check_folder", asking)
      .answer("choose_subjects", answered)
      .answer("reviews_gate", terms)
      .answer("agree", { ...terms, gate: { kind: "accepted" } })
      .answer("is_uploading", false);
    shell.dialogGives("/home/t/Downloads");
    const { user } = await toPick(shell, /My TpT export/);
    await user.click(button("Choose folder"));
    await waitFor(() => expect(heading()).toBe("Choose a Few Subjects"));
    await user.selectOptions(screen.getByLabelText("Fractions"), "Math");
    await user.click(button("Save subjects"));
    await waitFor(() => expect(heading()).toBe("Everything Checks Out"));
    expect(shell.sent("choose_subjects")).toEqual([{ chosen: { "resources\nr1": "Math" } }]);

    await user.click(button("Next"));
    await waitFor(() => expect(heading()).toBe("Bring Your 3 Reviews Too"));
    await user.type(screen.getByLabelText("Type I agree to bring your reviews"), "I agree");
    await user.click(button("Agree and continue"));
    await waitFor(() => expect(heading()).toBe("Start Your Upload"));
    expect(document.querySelector(".lead")!.textContent).toBe("2 products, 4 files, 5 KB in all. Your reviews come too.");
    // Strict mode sets the screen up twice; one listener each stays, and one question.
    await waitFor(() => expect(shell.sent("is_uploading")).toHaveLength(1));
    expect([shell.listening("upload-progress"), shell.listening("upload-finished")]).toEqual([1, 1]);

    await user.click(button("Back"));
    expect(heading()).toBe("Everything Checks Out");
    expect([shell.listening("upload-progress"), shell.listening("upload-finished")]).toEqual([0, 0]);
  });
});
