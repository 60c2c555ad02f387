/** @type {import('next').NextConfig} */
const nextConfig = {
  // The host embeds web/out and serves every route as <route>/index.html.
  output: 'export',
  trailingSlash: true,
  images: { unoptimized: true },
  reactStrictMode: true,
  poweredByHeader: false,
  productionBrowserSourceMaps: false,
  devIndicators: false,
};

export default nextConfig;
